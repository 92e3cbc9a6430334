# lumora_embedded_ui(TARGET FUNCTION [DIST folder] [DEPENDS files...])
# Makes a static library holding `lumora::embedded::FUNCTION()`, the brotli-compressed table of every
# file under DIST (see src/shell/embedded_files.hpp). Without DIST the table is empty.
function(lumora_embedded_ui target function)
  cmake_parse_arguments(ARG "" "DIST" "DEPENDS" ${ARGN})
  set(output ${CMAKE_BINARY_DIR}/generated/embedded/${function}.cpp)
  set(inputs ${ARG_DEPENDS})
  set(dist_argument)
  if(ARG_DIST)
    set(dist_argument ${ARG_DIST})
    if(NOT ARG_DEPENDS)
      file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${ARG_DIST}/*)
    endif()
  endif()
  add_custom_command(
    OUTPUT ${output}
    COMMAND lumora-embed-ui ${output} ${function} ${dist_argument}
    DEPENDS lumora-embed-ui ${inputs}
    COMMENT "Embedding the UI files for ${function}"
    VERBATIM)
  add_library(${target} STATIC ${output})
  target_link_libraries(${target} PUBLIC lumora_shell_core)
endfunction()

# lumora_ui_build_step(UI_DIR DIST STAMP_VARIABLE)
# Runs `npm run build` in UI_DIR whenever its sources change; the build fails with a clear message
# when npm fails or leaves no DIST/index.html. Sets STAMP_VARIABLE to the step's output.
function(lumora_ui_build_step ui_dir dist stamp_variable)
  # Sources below src/ and public/; build configuration at the top only (never down into node_modules).
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ui_dir}/src/* ${ui_dir}/public/*)
  file(GLOB top_level CONFIGURE_DEPENDS
       ${ui_dir}/index.html ${ui_dir}/package.json ${ui_dir}/package-lock.json ${ui_dir}/*.config.*
       ${ui_dir}/tsconfig*.json ${ui_dir}/.env*)
  list(APPEND sources ${top_level})
  set(stamp ${CMAKE_BINARY_DIR}/generated/embedded/ui-build.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DUI_DIR=${ui_dir} -DUI_DIST=${dist} -DSTAMP=${stamp}
            -P ${PROJECT_SOURCE_DIR}/cmake/LumoraRunUiBuild.cmake
    DEPENDS ${sources}
    COMMENT "Building the UI (npm run build in ${ui_dir})"
    VERBATIM)
  set(${stamp_variable} ${stamp} PARENT_SCOPE)
endfunction()
