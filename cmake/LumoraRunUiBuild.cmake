# Script step of the build: runs the UI's `npm run build` and checks that it produced index.html.
# Usage: cmake -DUI_DIR=... -DUI_DIST=... -DSTAMP=... -P LumoraRunUiBuild.cmake
if(NOT EXISTS ${UI_DIR}/node_modules)
  message(FATAL_ERROR "The UI's npm packages are missing in ${UI_DIR}/node_modules: run scripts/setup.sh "
                      "(npm ci in ui/) first, or configure with -DLUMORA_UI_DIST=<a built UI folder>.")
endif()
execute_process(COMMAND npm run build WORKING_DIRECTORY ${UI_DIR} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "The UI build (npm run build in ${UI_DIR}) failed with ${result}; "
                      "the program cannot be built without its UI.")
endif()
if(NOT EXISTS ${UI_DIST}/index.html)
  message(FATAL_ERROR "The UI build finished but ${UI_DIST}/index.html does not exist.")
endif()
file(TOUCH ${STAMP})
