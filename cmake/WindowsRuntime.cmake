# Places beside the Windows executables what a Windows user receives with them: Qt's DLLs, the
# platform and style plugins, and the mingw-w64 runtime.
set(RUNTIME_DIR ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})

set(runtime_dlls)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
        OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${dll_path}" OR NOT EXISTS "${dll_path}")
        message(FATAL_ERROR "The mingw-w64 runtime ${dll} was not found")
    endif()
    list(APPEND runtime_dlls ${dll_path})
endforeach()

set(qt_modules Qt5::Core Qt5::Gui Qt5::Widgets)
if(TARGET Qt5::Test)
    list(APPEND qt_modules Qt5::Test)
endif()

set(copy_commands)
foreach(module ${qt_modules})
    list(APPEND copy_commands COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${module}> ${RUNTIME_DIR})
endforeach()

add_custom_target(windows_runtime ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${RUNTIME_DIR}/platforms ${RUNTIME_DIR}/styles
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${runtime_dlls} ${RUNTIME_DIR}
    ${copy_commands}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Qt5::QWindowsIntegrationPlugin> ${RUNTIME_DIR}/platforms
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Qt5::QWindowsVistaStylePlugin> ${RUNTIME_DIR}/styles
    VERBATIM)
