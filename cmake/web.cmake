# The browser build: the emulated PC, the program and the web host compiled
# to WebAssembly with Emscripten. Configure with Emscripten's toolchain file
# (scripts/pilemax.sh web does it), PILEMAX_MKDAT naming a native mkdat,
# which builds the data file shipped with the page, and PILEMAX_FONTGEN a
# native fontgen, which converts the text screen's console font.
#
# The program blocks in its waits; Asyncify lets those waits return to the
# browser's event loop (emscripten_sleep) and resume. Asyncify's own analysis
# instruments only the functions that may reach a sleep, taking any call
# through a pointer as one that may. PILEMAX_WEB_ASYNCIFY_NARROW=ON narrows
# that further with a list made from a probe build by
# src/host/web/asyncify_path.py (ASYNCIFY_ONLY): it saves under 1% of the
# code and no measurable time, and a list that misses a function (an inlined
# call the script does not know) breaks the page at its first wait, so it is
# a measuring tool, not the default.

set(PILEMAX_MKDAT "" CACHE FILEPATH "A native mkdat executable that builds PILEMAX.DAT")
set(PILEMAX_FONTGEN "" CACHE FILEPATH "A native fontgen executable that converts the console font")
option(PILEMAX_WEB_ASYNCIFY_NARROW "Instrument only the functions a probe build finds on the way to a sleep" OFF)

set(PILEMAX_WEB_FLAGS -O2 -fexceptions)

file(GLOB_RECURSE PC_SOURCES CONFIGURE_DEPENDS src/pc/*.cpp)
file(GLOB_RECURSE PROGRAM_SOURCES CONFIGURE_DEPENDS
  src/shell/*.cpp src/input/*.cpp src/memory/*.cpp src/assets/*.cpp
  src/game/*.cpp src/screens/*.cpp src/video/*.cpp src/sound/*.cpp)
file(GLOB WEB_SOURCES CONFIGURE_DEPENDS src/host/web/*.cpp)
# The host pieces the web host uses (the rest write files or drive a terminal).
set(WEB_HOST_COMMON_SOURCES
  src/host/display_layout.cpp
  src/host/textmode.cpp
  src/host/key_table.cpp
  src/host/realtime.cpp)

add_library(pcemu STATIC ${PC_SOURCES})
target_include_directories(pcemu PUBLIC src)
target_compile_options(pcemu PRIVATE ${PILEMAX_WARNINGS} ${PILEMAX_WEB_FLAGS})

# The text screen's font, converted as in the native build (docs/fonts.md).
if(NOT PILEMAX_FONTGEN)
  message(FATAL_ERROR "PILEMAX_FONTGEN is not set: the page needs the native fontgen for its text screen")
endif()
set(PILEMAX_FONT_DIRS)
foreach(prefix ${CMAKE_SYSTEM_PREFIX_PATH} /usr /usr/local)
  list(APPEND PILEMAX_FONT_DIRS ${prefix}/share/consolefonts)
endforeach()
find_file(PILEMAX_CP437_FONT default8x16.psf.gz
  PATHS ${PILEMAX_FONT_DIRS} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
  DOC "PSF console font with a Unicode table, 8 x 16, holding every code page 437 character")
if(NOT PILEMAX_CP437_FONT)
  message(FATAL_ERROR "default8x16.psf.gz not found: install Debian's console-data package")
endif()
set(PILEMAX_FONT_SOURCE ${CMAKE_BINARY_DIR}/generated/cp437_font.cpp)
add_custom_command(
  OUTPUT ${PILEMAX_FONT_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${PILEMAX_FONTGEN} ${PILEMAX_CP437_FONT} ${PILEMAX_FONT_SOURCE}
  DEPENDS ${PILEMAX_FONTGEN} ${PILEMAX_CP437_FONT}
  COMMENT "Converting the code page 437 console font"
  VERBATIM)

add_library(pilemax_program STATIC ${PROGRAM_SOURCES})
target_include_directories(pilemax_program PUBLIC src)
target_compile_options(pilemax_program PRIVATE ${PILEMAX_WARNINGS} ${PILEMAX_WEB_FLAGS})
target_link_libraries(pilemax_program PUBLIC pcemu)

set(WEB_DIR ${CMAKE_SOURCE_DIR}/src/host/web)
set(WEB_LINK_OPTIONS
  -O2 -fexceptions
  -sASYNCIFY=1
  -sASYNCIFY_STACK_SIZE=65536
  -sENVIRONMENT=web
  -sALLOW_MEMORY_GROWTH=1
  -sINITIAL_MEMORY=33554432
  -sTOTAL_STACK=1048576
  -sFORCE_FILESYSTEM=1
  -sEXIT_RUNTIME=0
  "-sEXPORTED_FUNCTIONS=['_main','_pilemax_web_key','_pilemax_web_focus_lost','_pilemax_web_retraces','_pilemax_web_sleeps','_malloc','_free']"
  "-sEXPORTED_RUNTIME_METHODS=['FS','IDBFS','stringToUTF8','addRunDependency','removeRunDependency']"
  -lidbfs.js
  --pre-js ${WEB_DIR}/pre.js
  --js-library ${WEB_DIR}/library_web_host.js)

function(pilemax_web_executable target)
  add_executable(${target} ${WEB_SOURCES} ${WEB_HOST_COMMON_SOURCES} ${PILEMAX_FONT_SOURCE})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME pilemax SUFFIX ".js")
  target_compile_options(${target} PRIVATE ${PILEMAX_WARNINGS} ${PILEMAX_WEB_FLAGS})
  target_link_libraries(${target} PRIVATE pilemax_program)
  target_link_options(${target} PRIVATE ${WEB_LINK_OPTIONS})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${WEB_DIR}/pre.js ${WEB_DIR}/library_web_host.js)
endfunction()

pilemax_web_executable(pilemax_web)
if(PILEMAX_WEB_ASYNCIFY_NARROW)
  # The probe: every function instrumented, with names, read by
  # asyncify_path.py to find the functions that can be on the stack in a sleep.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  find_program(WASM_DIS wasm-dis REQUIRED)
  pilemax_web_executable(pilemax_web_probe)
  set_target_properties(pilemax_web_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/probe)
  target_link_options(pilemax_web_probe PRIVATE --profiling-funcs)
  set(ASYNCIFY_LIST ${CMAKE_BINARY_DIR}/asyncify_only.txt)
  add_custom_command(
    OUTPUT ${ASYNCIFY_LIST}
    COMMAND ${WASM_DIS} ${CMAKE_BINARY_DIR}/probe/pilemax.wasm -o ${CMAKE_BINARY_DIR}/probe/pilemax.wat
    COMMAND ${Python3_EXECUTABLE} ${WEB_DIR}/asyncify_path.py ${CMAKE_BINARY_DIR}/probe/pilemax.wat ${ASYNCIFY_LIST}
    DEPENDS pilemax_web_probe ${WEB_DIR}/asyncify_path.py
    COMMENT "Finding the functions on the way to a sleep"
    VERBATIM)
  add_custom_target(asyncify_list DEPENDS ${ASYNCIFY_LIST})
  add_dependencies(pilemax_web asyncify_list)
  target_link_options(pilemax_web PRIVATE "-sASYNCIFY_ONLY=@${ASYNCIFY_LIST}")
  set_property(TARGET pilemax_web APPEND PROPERTY LINK_DEPENDS ${ASYNCIFY_LIST})
endif()

# The page beside the program: the HTML, the key text, and the data file.
configure_file(${WEB_DIR}/index.html ${CMAKE_BINARY_DIR}/index.html COPYONLY)
configure_file(${CMAKE_SOURCE_DIR}/README.md ${CMAKE_BINARY_DIR}/README.md COPYONLY)
if(PILEMAX_MKDAT)
  file(GLOB_RECURSE DATA_SOURCES CONFIGURE_DEPENDS data/*)
  set(PILEMAX_DAT ${CMAKE_BINARY_DIR}/PILEMAX.DAT)
  add_custom_command(
    OUTPUT ${PILEMAX_DAT}
    COMMAND ${PILEMAX_MKDAT} --data ${CMAKE_SOURCE_DIR}/data --out ${PILEMAX_DAT}
    DEPENDS ${PILEMAX_MKDAT} ${DATA_SOURCES}
    COMMENT "Building PILEMAX.DAT"
    VERBATIM)
  add_custom_target(datafile ALL DEPENDS ${PILEMAX_DAT})
else()
  message(WARNING "PILEMAX_MKDAT is not set: the page is built without PILEMAX.DAT")
endif()
