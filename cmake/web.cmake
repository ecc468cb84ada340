# The WebAssembly build's libraries and link settings (included by
# CMakeLists.txt when the compiler is emscripten's).
if(NOT GB_WEB_LIBS OR NOT EXISTS ${GB_WEB_LIBS}/lib/libSDL2.a)
  message(FATAL_ERROR "GB_WEB_LIBS must name the libraries scripts/web-libs builds")
endif()
set(GB_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(GB_BUILD_BENCH OFF CACHE BOOL "" FORCE)
set(GB_BUILD_TOOLS OFF CACHE BOOL "" FORCE)

# The modules are linked whole (their components register themselves).
set(CMAKE_CXX_LINK_LIBRARY_USING_WHOLE_ARCHIVE "LINKER:--whole-archive" "<LINK_ITEM>"
    "LINKER:--no-whole-archive")
set(CMAKE_CXX_LINK_LIBRARY_USING_WHOLE_ARCHIVE_SUPPORTED TRUE)

# Exceptions as wasm instructions: the JavaScript-based ones lose the game's
# error paths.
add_compile_options(-fwasm-exceptions)
# Its libc++ has coroutines only as the experimental header (platform/core/coroutine.h).
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-deprecated-experimental-coroutine>)
add_link_options(-fwasm-exceptions)

# The header-only libraries are the machine's own; only they are taken from
# /usr/include (the rest of it is the host's C library, not the web's).
set(GB_WEB_HEADERS ${CMAKE_BINARY_DIR}/web-headers)
file(MAKE_DIRECTORY ${GB_WEB_HEADERS})
foreach(h nlohmann glm stb)
  if(NOT EXISTS ${GB_WEB_HEADERS}/${h})
    file(CREATE_LINK /usr/include/${h} ${GB_WEB_HEADERS}/${h} SYMBOLIC)
  endif()
endforeach()

function(gb_web_lib name)
  cmake_parse_arguments(L "" "" "INCLUDES;LIBS" ${ARGN})
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${L_INCLUDES}")
  set(paths "")
  foreach(l ${L_LIBS})
    list(APPEND paths ${GB_WEB_LIBS}/lib/lib${l}.a)
  endforeach()
  set_target_properties(${name} PROPERTIES INTERFACE_LINK_LIBRARIES "${paths}")
endfunction()

set(inc ${GB_WEB_LIBS}/include)
gb_web_lib(PkgConfig::SDL2 INCLUDES ${inc} ${inc}/SDL2 LIBS SDL2)
gb_web_lib(PkgConfig::SDL2_MIXER INCLUDES ${inc} ${inc}/SDL2 LIBS SDL2_mixer)
gb_web_lib(PkgConfig::VORBIS INCLUDES ${inc} LIBS vorbisfile vorbisenc vorbis ogg)
gb_web_lib(PkgConfig::BULLET INCLUDES ${inc}/bullet
           LIBS BulletDynamics BulletCollision LinearMath)
gb_web_lib(PkgConfig::GLES)
gb_web_lib(PkgConfig::EGL)
gb_web_lib(SQLite::SQLite3 INCLUDES ${inc} LIBS sqlite3)
gb_web_lib(nlohmann_json::nlohmann_json INCLUDES ${GB_WEB_HEADERS})
gb_web_lib(glm::glm INCLUDES ${GB_WEB_HEADERS})
gb_web_lib(Threads::Threads)
# stb is included as <stb/...> like on the desktop.
include_directories(SYSTEM ${GB_WEB_HEADERS})

# The page's game (gravityboard.js, .wasm and .data with the content) and the
# same game for node (gravityboard-node.js: the host's files, for headless
# races compared with the desktop's).
function(gb_web_executables)
  # SDL's audio needs both JavaScript helpers; their names start with "$",
  # which no shell line keeps, so they are read from a file.
  set(funcs ${CMAKE_BINARY_DIR}/web-library-funcs.json)
  file(WRITE ${funcs} "[\"$autoResumeAudioContext\", \"$dynCall\"]\n")
  set(common
      -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=134217728 -sTOTAL_STACK=5242880
      -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2 -sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${funcs})
  set_target_properties(gravityboard PROPERTIES SUFFIX ".js")
  target_link_options(gravityboard PRIVATE ${common}
      -sENVIRONMENT=web
      -sEXPORTED_FUNCTIONS=_main,_gb_web_pref_int,_gb_web_paused,_gb_web_frames,_gb_web_race_seconds,_gb_web_game_status
      -sEXPORTED_RUNTIME_METHODS=ccall,FS,UTF8ToString -lidbfs.js
      "SHELL:--pre-js ${CMAKE_SOURCE_DIR}/src/app/web/pre.js"
      "SHELL:--preload-file ${CMAKE_BINARY_DIR}/content@/content"
      # The scenery sources only stand in for a damaged baked file; a package
      # made in one build has its baked files whole (and checksummed), and the
      # sources would add about a megabyte to the download.
      "SHELL:--exclude-file *.scenery.json")
  set_property(TARGET gravityboard APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/src/app/web/pre.js)

  add_executable(gravityboard-node ${CMAKE_SOURCE_DIR}/src/app/main.cpp)
  target_compile_options(gravityboard-node PRIVATE ${GB_WARNINGS})
  gb_link_modules(gravityboard-node gb_app)
  add_dependencies(gravityboard-node gb_content)
  set_target_properties(gravityboard-node PROPERTIES SUFFIX ".js"
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  target_link_options(gravityboard-node PRIVATE ${common} -sENVIRONMENT=node -sNODERAWFS=1
                      -sEXIT_RUNTIME=1)
endfunction()
