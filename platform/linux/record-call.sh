# Sourced by every stand-in. When $TROVIK_TOOLS_RECORD names a file, appends one call to it so that tests can assert
# the exact argument lists. A call is the tool's name, the number of arguments, then each argument, every field ended
# by a NUL byte: an argument can hold spaces and line breaks, but never a NUL.
record_call()
{
    tool_name=$1
    shift
    if [ -n "${TROVIK_TOOLS_RECORD:-}" ]; then
        printf '%s\000' "$tool_name" "$#" "$@" >> "$TROVIK_TOOLS_RECORD"
    fi
}
