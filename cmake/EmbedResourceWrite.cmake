# Script mode helper of talm_embed_resource: INPUT, OUTPUT, SYMBOL.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){32})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT}; do not edit.\n"
  "#include <string_view>\n"
  "namespace {\nconst char data[] = {\n${bytes}'\\0'};\n}\n"
  "std::string_view ${SYMBOL}() { return {data, ${size}}; }\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
