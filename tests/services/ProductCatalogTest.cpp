/*
 * Exercises ProductCatalog::loadFromJson: what a valid catalog puts into line and products, the
 * message each kind of malformed input produces, and that a failed load leaves the previously
 * loaded catalog as it was. validCatalog is the base document. catalogWithProducts wraps a
 * products value in a valid schema and line, so each such case isolates one products problem.
 * Inputs that could exhaust the stack are parsed inside outcomeInChild.
 */
#include <gtest/gtest.h>

#include "services/ProductCatalog.h"
#include "support/InChild.h"

namespace trovik
{
namespace
{
// Unknown members such as comment and extra are ignored. The second product lacks shortName, which
// stays empty, and the absent bundleSupported reads as true.
const char* const validCatalog = R"({
  "comment": ["ignored"],
  "schema": 1,
  "line": { "id": "com.example.line", "name": "Line", "comment": "ignored too" },
  "products": [
    { "id": "com.example.a", "name": "Product A", "shortName": "A", "featureTag": "a", "folderName": "Line/A" },
    { "id": "com.example.b", "name": "Product B", "featureTag": "b", "folderName": "B", "extra": 3 }
  ]
})";

juce::String catalogWithProducts (const juce::String& productsJson)
{
    // The products text is spliced in unparsed, so a case can supply any JSON value there, not
    // only an array.
    return R"({ "schema": 1, "line": { "id": "com.example.line", "name": "Line" }, "products": )" + productsJson + " }";
}

TEST (ProductCatalog, LoadsLineAndProductsInFileOrder)
{
    ProductCatalog catalog;
    const auto result = catalog.loadFromJson (validCatalog, "src");

    ASSERT_TRUE (result.ok) << result.error;
    EXPECT_TRUE (result.error.isEmpty());
    EXPECT_EQ (catalog.line.id, "com.example.line");
    EXPECT_EQ (catalog.line.name, "Line");
    EXPECT_TRUE (catalog.line.bundleSupported);
    ASSERT_EQ (catalog.products.size(), 2u);
    EXPECT_EQ (catalog.products[0].id, "com.example.a");
    EXPECT_EQ (catalog.products[0].shortName, "A");
    EXPECT_EQ (catalog.products[0].folderName, "Line/A");
    EXPECT_EQ (catalog.products[1].name, "Product B");
    EXPECT_TRUE (catalog.products[1].shortName.isEmpty());
}

TEST (ProductCatalog, ReadsBundleSupportedAndSchemaLikeVar)
{
    ProductCatalog catalog;
    ASSERT_TRUE (catalog
                     .loadFromJson (R"({ "schema": 1.0, "line": { "id": "l", "name": "L", "bundleSupported": false },
                                         "products": [ { "id": 7, "name": "N", "featureTag": "t", "folderName": "F" } ] })",
                                    "src")
                     .ok);
    EXPECT_FALSE (catalog.line.bundleSupported);
    EXPECT_EQ (catalog.products[0].id, "7");
}

struct RejectCase
{
    const char* json;
    const char* message;
};

void PrintTo (const RejectCase& c, std::ostream* os)
{
    *os << c.message;
}

class ProductCatalogRejects : public ::testing::TestWithParam<RejectCase>
{
};

TEST_P (ProductCatalogRejects, WithTheFirstProblemAndLeavesTheCatalogAsItWas)
{
    ProductCatalog catalog;
    // Loading a valid catalog first lets the test show that a rejected load leaves it unchanged.
    ASSERT_TRUE (catalog.loadFromJson (validCatalog, "src").ok);

    const auto result = catalog.loadFromJson (juce::String::fromUTF8 (GetParam().json), "nubrelle");

    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.error, juce::String (GetParam().message));
    EXPECT_EQ (catalog.line.id, "com.example.line");
    EXPECT_EQ (catalog.products.size(), 2u);
}

// The cases are kept at file scope because RejectCase holds raw pointers from toRawUTF8, which
// must stay valid while the parameters are in use.
const juce::String twoAs = catalogWithProducts (
    R"([ { "id": "x", "name": "First", "featureTag": "t1", "folderName": "F" },
         { "id": "x", "name": "Second", "featureTag": "t2", "folderName": "F" } ])");
const juce::String twoTags = catalogWithProducts (
    R"([ { "id": "x", "name": "First", "featureTag": "t", "folderName": "F" },
         { "id": "y", "name": "Second", "featureTag": "t", "folderName": "F" } ])");
const juce::String unnamed =
    catalogWithProducts (R"([ { "id": "com.example.z", "name": "", "featureTag": "t", "folderName": "" } ])");
const juce::String notAnObject = catalogWithProducts (R"([ "text" ])");
const juce::String objectProducts = catalogWithProducts (R"({ "id": "x" })");
const juce::String stringProducts = catalogWithProducts (R"("x")");
const juce::String emptyProducts = catalogWithProducts ("[]");
const juce::String nullProducts = catalogWithProducts ("null");

// Checks run in this order: the input is a JSON object, then the schema, then the line section,
// then products, then each product. Empty, unparsable and non-object input give one message that
// names the source argument. A missing schema reads as 0. A line section that is not an object, is
// null or lacks a name counts as incomplete. A products value that is not a non-empty array means
// no products. An incomplete product is named by its id, which is empty for a non-object. A
// duplicate featureTag names the later product.
INSTANTIATE_TEST_SUITE_P (
    Cases, ProductCatalogRejects,
    ::testing::Values (
        RejectCase { "", "Catalogo invalido (nao e um objeto JSON): nubrelle" },
        RejectCase { "[]", "Catalogo invalido (nao e um objeto JSON): nubrelle" },
        RejectCase { "42", "Catalogo invalido (nao e um objeto JSON): nubrelle" },
        RejectCase { "{ not json", "Catalogo invalido (nao e um objeto JSON): nubrelle" },
        RejectCase { R"({ "line": {}, "products": [] })", "Versao de catalogo nao suportada: 0 (esperado 1)" },
        RejectCase { R"({ "schema": 2 })", "Versao de catalogo nao suportada: 2 (esperado 1)" },
        RejectCase { R"({ "schema": 1, "products": [] })", "Catalogo sem a secao 'line'" },
        RejectCase { R"({ "schema": 1, "line": "Line", "products": [] })", "Secao 'line' incompleta" },
        RejectCase { R"({ "schema": 1, "line": null, "products": [] })", "Secao 'line' incompleta" },
        RejectCase { R"({ "schema": 1, "line": { "id": "l" }, "products": [] })", "Secao 'line' incompleta" },
        RejectCase { R"({ "schema": 1, "line": { "id": "l", "name": "L" } })", "Catalogo sem a secao 'products'" },
        RejectCase { objectProducts.toRawUTF8(), "Catalogo sem nenhum produto" },
        RejectCase { stringProducts.toRawUTF8(), "Catalogo sem nenhum produto" },
        RejectCase { emptyProducts.toRawUTF8(), "Catalogo sem nenhum produto" },
        RejectCase { nullProducts.toRawUTF8(), "Catalogo sem nenhum produto" },
        RejectCase { notAnObject.toRawUTF8(), "Produto incompleto no catalogo: " },
        RejectCase { unnamed.toRawUTF8(), "Produto incompleto no catalogo: com.example.z" },
        RejectCase { twoAs.toRawUTF8(), "id repetido no catalogo: x" },
        RejectCase { twoTags.toRawUTF8(), "featureTag repetida no catalogo: t (Second)" }));

TEST (ProductCatalog, ComparesIdsCaseSensitively)
{
    ProductCatalog catalog;
    // Ids differing only in case are distinct, so the load succeeds with both products.
    const auto result = catalog.loadFromJson (
        catalogWithProducts (R"([ { "id": "com.example.X", "name": "Upper", "featureTag": "u", "folderName": "U" },
                                  { "id": "com.example.x", "name": "Lower", "featureTag": "l", "folderName": "L" } ])"),
        "src");

    ASSERT_TRUE (result.ok) << result.error;
    EXPECT_EQ (catalog.products.size(), 2u);
}

TEST (ProductCatalog, RefusesDeepNestingAndSchemasOutOfRange)
{
    // The brackets sit inside a product's id, so the parse must fail as "not a JSON object"
    // without crashing the child.
    const auto deep = catalogWithProducts ("[{\"id\": " + juce::String::repeatedString ("[", 200000) + "}]");
    EXPECT_EQ (test::outcomeInChild (
                   [&]
                   {
                       ProductCatalog catalog;
                       const auto result = catalog.loadFromJson (deep, "nubrelle");
                       return ! result.ok && result.error == "Catalogo invalido (nao e um objeto JSON): nubrelle";
                   }),
               "ok");

    // Numbers beyond an int read as 0, like an absent schema: never as 1 after wrapping around.
    for (const char* schema : { "4294967297", "\"4294967297\"", "1e300", "-1e300", "9.3e18" })
    {
        ProductCatalog catalog;
        const auto result = catalog.loadFromJson (
            juce::String (validCatalog).replace ("\"schema\": 1", juce::String ("\"schema\": ") + schema), "x");
        EXPECT_EQ (result.error, "Versao de catalogo nao suportada: 0 (esperado 1)") << schema;
    }
}

} // namespace
} // namespace trovik
