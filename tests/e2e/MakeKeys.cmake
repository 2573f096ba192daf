# Makes the throwaway signing keys of the end-to-end test with the test portal program, and the trusted key table
# that the application under test is built with.
#   cmake -DPORTAL=<trovik_test_portal> -DKEYS=<folder> -P MakeKeys.cmake
# Writes <folder>/production.key and <folder>/online.key (secret, readable by their owner only) and
# <folder>/TrustedKeys.inc, in the form of the table that cmake/TrustedKeys.cmake makes from resources/trusted-keys.txt.

file(MAKE_DIRECTORY "${KEYS}")
set(entries "")

foreach(key IN ITEMS production online)
    # keygen never writes over a key file.
    file(REMOVE "${KEYS}/${key}.key")
    execute_process(COMMAND "${PORTAL}" keygen "ostrevalda-${key}-2026" "${KEYS}/${key}.key"
                    OUTPUT_VARIABLE line RESULT_VARIABLE result OUTPUT_STRIP_TRAILING_WHITESPACE)

    if(NOT result EQUAL 0 OR NOT line MATCHES "^(ostrevalda-${key}-2026) ([0-9A-Fa-f]+)$")
        message(FATAL_ERROR "keygen failed (${result}): ${line}")
    endif()

    set(key_id "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "([0-9A-Fa-f][0-9A-Fa-f])" "0x\\1, " key_bytes "${CMAKE_MATCH_2}")
    string(APPEND entries "{ \"${key_id}\", { ${key_bytes}} },\n")
endforeach()

file(WRITE "${KEYS}/TrustedKeys.inc" "${entries}")
