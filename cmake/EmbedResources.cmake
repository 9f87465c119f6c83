# Writes a C++ resource set in the layout JUCE's binary-data tool produces, so the sound core can
# carry data files without linking JUCE.
#
#   cmake -DNAMESPACE=<name> -DOUTPUT_DIR=<dir> -DINPUTS=<file>,<file>... -P EmbedResources.cmake
#
# Produces <dir>/<NAMESPACE>.h and <dir>/<NAMESPACE>.cpp. A file "fm_presets.json" becomes the
# resource "fm_presets_json" (every character that is not a letter or digit turns into "_"). The
# bytes are followed by a zero that is not counted in the size, as JUCE does.

string(REPLACE "," ";" input_files "${INPUTS}")
set(file_names "")
foreach(path IN LISTS input_files)
  get_filename_component(file_name "${path}" NAME)
  list(APPEND file_names "${file_name}")
endforeach()
list(JOIN file_names ", " file_names)

set(header "// Generated from ${file_names} by EmbedResources.cmake. Do not edit.\n#pragma once\n\nnamespace ${NAMESPACE}\n{\n")
set(source "// Generated from ${file_names} by EmbedResources.cmake. Do not edit.\n#include \"${NAMESPACE}.h\"\n\n#include <cstring>\n\nnamespace ${NAMESPACE}\n{\n")
set(names "")
set(originals "")
set(lookup "")
set(count 0)

foreach(path IN LISTS input_files)
  get_filename_component(file_name "${path}" NAME)
  string(MAKE_C_IDENTIFIER "${file_name}" resource)
  file(SIZE "${path}" size)
  file(READ "${path}" hex HEX)
  string(REPEAT "[0-9a-f]" 64 line_of_hex)
  string(REGEX REPLACE "(${line_of_hex})" "\\1\n" hex "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")

  string(APPEND header "    extern const char* ${resource};\n    const int ${resource}Size = ${size};\n\n")
  string(APPEND source "static const unsigned char ${resource}_bytes[] = {\n${bytes}0 };\nconst char* ${resource} = reinterpret_cast<const char*> (${resource}_bytes);\n\n")
  string(APPEND names "    \"${resource}\",\n")
  string(APPEND originals "    \"${file_name}\",\n")
  string(APPEND lookup "        if (std::strcmp (resourceNameUTF8, \"${resource}\") == 0)\n        {\n            dataSizeInBytes = ${resource}Size;\n            return ${resource};\n        }\n")
  math(EXPR count "${count} + 1")
endforeach()

string(APPEND header "    extern const int namedResourceListSize;\n    extern const char* namedResourceList[];\n    extern const char* originalFilenames[];\n\n")
string(APPEND header "    // The bytes of a resource and its size, or nullptr with size 0 for an unknown name.\n")
string(APPEND header "    const char* getNamedResource (const char* resourceNameUTF8, int& dataSizeInBytes);\n\n")
string(APPEND header "    // The file a resource was made from, or nullptr for an unknown name.\n")
string(APPEND header "    const char* getNamedResourceOriginalFilename (const char* resourceNameUTF8);\n}\n")

string(APPEND source "const int namedResourceListSize = ${count};\n\nconst char* namedResourceList[] = {\n${names}};\n\nconst char* originalFilenames[] = {\n${originals}};\n\n")
string(APPEND source "const char* getNamedResource (const char* resourceNameUTF8, int& dataSizeInBytes)\n{\n    if (resourceNameUTF8 != nullptr)\n    {\n${lookup}    }\n    dataSizeInBytes = 0;\n    return nullptr;\n}\n\n")
string(APPEND source "const char* getNamedResourceOriginalFilename (const char* resourceNameUTF8)\n{\n    if (resourceNameUTF8 != nullptr)\n        for (int i = 0; i < namedResourceListSize; ++i)\n            if (std::strcmp (namedResourceList[i], resourceNameUTF8) == 0)\n                return originalFilenames[i];\n    return nullptr;\n}\n}\n")

file(WRITE "${OUTPUT_DIR}/${NAMESPACE}.h" "${header}")
file(WRITE "${OUTPUT_DIR}/${NAMESPACE}.cpp" "${source}")
