# The Windows release: a folder holding the program with every DLL and plugin it needs and
# nothing else, and a ZIP of that folder, in ${CMAKE_BINARY_DIR}/release. The DLLs are found by
# reading the imports of the program and of its plugins (cmake/ReleaseFolder.cmake), so a library
# added to the build comes along without a list to keep. Included from app/, after the program.
set(RELEASE_DIR ${CMAKE_BINARY_DIR}/release)
set(RELEASE_FOLDER ${RELEASE_DIR}/ombrion-support)
set(RELEASE_ZIP ${RELEASE_DIR}/ombrion-support-${PROJECT_VERSION}-windows-x64.zip CACHE INTERNAL "the release ZIP")

# Where the DLLs may be: Qt's, the compiler's runtime, the prefixes the build searches, and the
# folders of every DLL the build itself links.
get_target_property(qt_core_dll Qt5::Core IMPORTED_LOCATION_RELEASE)
if(NOT qt_core_dll)
    get_target_property(qt_core_dll Qt5::Core LOCATION)
endif()
get_filename_component(qt_bin_dir "${qt_core_dll}" DIRECTORY)
set(release_search_dirs ${qt_bin_dir})
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
    OUTPUT_VARIABLE runtime_dll OUTPUT_STRIP_TRAILING_WHITESPACE)
if(IS_ABSOLUTE "${runtime_dll}")
    get_filename_component(runtime_dir "${runtime_dll}" DIRECTORY)
    list(APPEND release_search_dirs ${runtime_dir})
endif()
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
    OUTPUT_VARIABLE runtime_dll OUTPUT_STRIP_TRAILING_WHITESPACE)
if(IS_ABSOLUTE "${runtime_dll}")
    get_filename_component(runtime_dir "${runtime_dll}" DIRECTORY)
    list(APPEND release_search_dirs ${runtime_dir})
endif()
foreach(prefix ${CMAKE_PREFIX_PATH} ${CMAKE_FIND_ROOT_PATH})
    list(APPEND release_search_dirs ${prefix}/bin ${prefix}/lib)
endforeach()
list(REMOVE_DUPLICATES release_search_dirs)

# What Windows itself brings: a DLL found there is not deployed. Cross-built, Wine's copies of
# the system DLLs tell their names.
if(CMAKE_CROSSCOMPILING)
    find_path(RELEASE_SYSTEM_DLL_DIR kernel32.dll NO_CMAKE_FIND_ROOT_PATH
        PATHS /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/wine/x86_64-windows
              /usr/lib64/wine/x86_64-windows /opt/wine-stable/lib/wine/x86_64-windows)
else()
    file(TO_CMAKE_PATH "$ENV{SystemRoot}/System32" RELEASE_SYSTEM_DLL_DIR)
endif()

find_program(RELEASE_OBJDUMP NAMES ${TOOLCHAIN_PREFIX}-objdump objdump REQUIRED)
# A release strips its program and DLLs: the compiler's libstdc++ carries 20 MB of symbols.
option(OMBRION_RELEASE_STRIP "Strip the program and the DLLs of the release folder" OFF)
set(release_strip)
if(OMBRION_RELEASE_STRIP)
    find_program(RELEASE_STRIP NAMES ${TOOLCHAIN_PREFIX}-strip strip REQUIRED)
    set(release_strip -DSTRIP=${RELEASE_STRIP})
endif()

if(CMAKE_VERSION VERSION_LESS 3.21)
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/release-linked-dlls.txt CONTENT "")
else()
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/release-linked-dlls.txt
        CONTENT "$<JOIN:$<TARGET_RUNTIME_DLLS:ombrion-support>,\n>\n")
endif()

add_custom_command(OUTPUT ${RELEASE_ZIP}
    COMMAND ${CMAKE_COMMAND}
        -DPROGRAM=$<TARGET_FILE:ombrion-support>
        "-DPLUGINS=platforms|$<TARGET_FILE:Qt5::QWindowsIntegrationPlugin>;styles|$<TARGET_FILE:Qt5::QWindowsVistaStylePlugin>"
        "-DSEARCH_DIRS=${release_search_dirs}"
        -DLINKED_DLLS=${CMAKE_BINARY_DIR}/release-linked-dlls.txt
        -DSYSTEM_DLL_DIR=${RELEASE_SYSTEM_DLL_DIR}
        -DOBJDUMP=${RELEASE_OBJDUMP}
        ${release_strip}
        -DFOLDER=${RELEASE_FOLDER}
        -DZIP=${RELEASE_ZIP}
        "-DLICENSES=libdeflate|${PROJECT_SOURCE_DIR}/third_party/libdeflate/COPYING"
        -P ${PROJECT_SOURCE_DIR}/cmake/ReleaseFolder.cmake
    DEPENDS ombrion-support ${PROJECT_SOURCE_DIR}/cmake/ReleaseFolder.cmake
            ${PROJECT_SOURCE_DIR}/third_party/libdeflate/COPYING
            ${CMAKE_BINARY_DIR}/release-linked-dlls.txt
    VERBATIM)
add_custom_target(ombrion_release ALL DEPENDS ${RELEASE_ZIP})
