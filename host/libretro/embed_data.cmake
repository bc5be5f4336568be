# Writes OUT, a C++ source holding every file of DATA_DIR (but .stamp) as
# an array of bytes, with builtInData() naming them.
file(GLOB files LIST_DIRECTORIES false "${DATA_DIR}/*")
list(SORT files)
set(arrays "")
set(rows "")
set(n 0)
foreach(path ${files})
  get_filename_component(name ${path} NAME)
  if(name STREQUAL ".stamp")
    continue()
  endif()
  file(READ ${path} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  string(APPEND arrays "const std::uint8_t kFile${n}[${size} + 1] = {\n${bytes}0};\n")
  string(APPEND rows "      {\"${name}\", std::span<const std::uint8_t>(kFile${n}, ${size})},\n")
  math(EXPR n "${n} + 1")
endforeach()
file(WRITE "${OUT}.new" "// Made by embed_data.cmake from the generated data files.\n"
  "#include \"host/libretro/built_in_data.h\"\n\n#include <cstdint>\n\nnamespace host::libretro {\nnamespace {\n"
  "${arrays}}   // namespace\n\nconst pc::MemoryFolder& builtInData() {\n"
  "  static const pc::MemoryFolder folder{\n${rows}  };\n  return folder;\n}\n\n}   // namespace host::libretro\n")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
