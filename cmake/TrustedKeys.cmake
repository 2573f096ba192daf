# Turns the trusted key file into the table of EmbeddedPublicKeys (services/SignedManifest.cpp). A build that must
# trust other keys, such as one for end-to-end tests or a local demo, names its own file; the code stays the same.
#
# The file holds one key per line, "<key id> <public key as 64 hexadecimal digits>", in the order the keys are tried;
# blank lines and lines starting with "#" are ignored.

set(TROVIK_TRUSTED_KEYS_FILE "${CMAKE_SOURCE_DIR}/resources/trusted-keys.txt" CACHE FILEPATH
    "Key file with the Ed25519 public keys that version manifests must be signed with")

# The application names its keys; a key file may change the keys, never which ones there are.
set(trovik_expected_key_ids ostrevalda-production-2026 ostrevalda-online-2026)

if(NOT EXISTS "${TROVIK_TRUSTED_KEYS_FILE}")
    message(FATAL_ERROR "Trusted key file not found: ${TROVIK_TRUSTED_KEYS_FILE}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${TROVIK_TRUSTED_KEYS_FILE}")

file(STRINGS "${TROVIK_TRUSTED_KEYS_FILE}" trovik_key_lines)
set(trovik_key_ids "")
set(trovik_key_entries "")
foreach(line IN LISTS trovik_key_lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
        continue()
    endif()
    if(NOT line MATCHES "^([A-Za-z0-9._-]+)[ \t]+([0-9A-Fa-f]+)$")
        message(FATAL_ERROR "${TROVIK_TRUSTED_KEYS_FILE}: not a \"<key id> <hexadecimal public key>\" line: ${line}")
    endif()
    set(key_id "${CMAKE_MATCH_1}")
    set(key_hex "${CMAKE_MATCH_2}")
    string(LENGTH "${key_hex}" key_hex_length)
    if(NOT key_hex_length EQUAL 64)
        message(FATAL_ERROR "${TROVIK_TRUSTED_KEYS_FILE}: the key of ${key_id} is not 32 bytes (64 hexadecimal digits)")
    endif()
    string(REGEX REPLACE "([0-9A-Fa-f][0-9A-Fa-f])" "0x\\1, " key_bytes "${key_hex}")
    string(APPEND trovik_key_entries "{ \"${key_id}\", { ${key_bytes}} },\n")
    list(APPEND trovik_key_ids "${key_id}")
endforeach()

if(NOT "${trovik_key_ids}" STREQUAL "${trovik_expected_key_ids}")
    list(JOIN trovik_expected_key_ids ", " expected)
    list(JOIN trovik_key_ids ", " found)
    message(FATAL_ERROR "${TROVIK_TRUSTED_KEYS_FILE} must list exactly the keys ${expected}, in this order; it lists: "
                        "${found}")
endif()

# Written only when the content changes, so reconfiguring rebuilds nothing needlessly.
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/generated/TrustedKeys.inc" CONTENT "${trovik_key_entries}" @ONLY)
target_include_directories(trovik_core PRIVATE "${CMAKE_BINARY_DIR}/generated")
