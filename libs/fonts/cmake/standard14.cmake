# The width tables of the 14 standard fonts are generated at build time from
# the Adobe font metrics of the URW base 35 faces (Debian's fonts-urw-base35),
# which are metric-compatible with the standard fonts. The configuration fails
# here, before any build, when the metrics are not installed.
set(standard14_afm_files
  NimbusSans-Regular NimbusSans-Bold NimbusSans-Italic NimbusSans-BoldItalic
  NimbusRoman-Regular NimbusRoman-Bold NimbusRoman-Italic NimbusRoman-BoldItalic
  NimbusMonoPS-Regular NimbusMonoPS-Bold NimbusMonoPS-Italic NimbusMonoPS-BoldItalic
  StandardSymbolsPS D050000L)

find_path(VEXA_URW_AFM_DIR NimbusSans-Regular.afm
  PATHS /usr/share/fonts/type1/urw-base35 /usr/share/fonts/urw-base35
  NO_DEFAULT_PATH
  DOC "Folder of the URW base 35 font metrics (.afm) of fonts-urw-base35")
if(NOT VEXA_URW_AFM_DIR)
  message(FATAL_ERROR
    "the font metrics of fonts-urw-base35 were not found (NimbusSans-Regular.afm "
    "in /usr/share/fonts/type1/urw-base35): install the package (scripts/setup "
    "does) or set VEXA_URW_AFM_DIR to the folder that holds the .afm files")
endif()

set(standard14_afm_paths "")
foreach(face IN LISTS standard14_afm_files)
  set(path "${VEXA_URW_AFM_DIR}/${face}.afm")
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR
      "the font metrics ${face}.afm are missing from ${VEXA_URW_AFM_DIR}: "
      "reinstall fonts-urw-base35 or set VEXA_URW_AFM_DIR")
  endif()
  list(APPEND standard14_afm_paths "${path}")
endforeach()

set(standard14_generator ${CMAKE_CURRENT_SOURCE_DIR}/tools/standard14_widths.cmake)
set(standard14_source ${CMAKE_CURRENT_BINARY_DIR}/standard14_widths.cpp)
string(REPLACE ";" "|" standard14_afm_arg "${standard14_afm_paths}")
add_custom_command(
  OUTPUT ${standard14_source}
  COMMAND ${CMAKE_COMMAND} "-DAFM_FILES=${standard14_afm_arg}" -DOUTPUT=${standard14_source}
          -P ${standard14_generator}
  DEPENDS ${standard14_afm_paths} ${standard14_generator}
  COMMENT "Generating the standard font width tables from the URW font metrics"
  VERBATIM)
target_sources(vexa_fonts PRIVATE ${standard14_source})
