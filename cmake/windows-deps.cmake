# The libraries of the Windows cross build as the same targets the Linux
# build gets from find_package: headers and sources from Debian gathered by
# windows-deps.sh into the build tree, zlib from libz-mingw-w64-dev.
set(BRONTALIX_WINDOWS_DEPS ${CMAKE_BINARY_DIR}/windows-deps)
execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/windows-deps.sh ${BRONTALIX_WINDOWS_DEPS}
                RESULT_VARIABLE deps_result)
if(NOT deps_result EQUAL 0)
  message(FATAL_ERROR "windows-deps.sh failed: the Windows build's libraries are missing")
endif()

# The import library would make the .exe need zlib1.dll beside it.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

add_library(brontalix_deps_headers INTERFACE)
target_include_directories(brontalix_deps_headers SYSTEM INTERFACE ${BRONTALIX_WINDOWS_DEPS}/include)
add_library(Boost::regex ALIAS brontalix_deps_headers)
add_library(CLI11::CLI11 ALIAS brontalix_deps_headers)
add_library(nlohmann_json::nlohmann_json ALIAS brontalix_deps_headers)

add_library(brontalix_pugixml STATIC ${BRONTALIX_WINDOWS_DEPS}/pugixml/src/pugixml.cpp)
target_include_directories(brontalix_pugixml SYSTEM PUBLIC ${BRONTALIX_WINDOWS_DEPS}/pugixml/src)
add_library(pugixml::pugixml ALIAS brontalix_pugixml)
set(pugixml_FOUND TRUE)

# GoogleTest from Debian's source package, built with the tests.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# The modules' own find_package calls then find what is above.
foreach(package pugixml GTest)
  file(WRITE ${BRONTALIX_WINDOWS_DEPS}/cmake/${package}/${package}Config.cmake
       "# Targets defined by cmake/windows-deps.cmake.\n")
  set(${package}_DIR ${BRONTALIX_WINDOWS_DEPS}/cmake/${package} CACHE PATH "" FORCE)
endforeach()
