# SPDX-License-Identifier: GPL-3.0-or-later
# quorvane_program(<target> DESCRIPTION <text> | RESOURCE_SCRIPT <script>)
# What the folder that makes a program calls for it. Installs it beside the other programs; on
# Windows it also compiles in the program's icon, version record and manifest, and adds the DLLs it
# loads to the set quorvane_dlls, which dist/windows installs beside the programs. DESCRIPTION gives
# the version record the project's version and that text; RESOURCE_SCRIPT names a resource script of
# dist/windows instead (the window's, whose version record is its own fixed one).
function(quorvane_program target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "DESCRIPTION;RESOURCE_SCRIPT" "")
    if(NOT WIN32)
        install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
        return()
    endif()
    set(resources ${PROJECT_SOURCE_DIR}/dist/windows)
    set(icon ${resources}/quorvane.ico)
    set(manifest ${resources}/quorvane.manifest)
    if(arg_RESOURCE_SCRIPT)
        set(script ${resources}/${arg_RESOURCE_SCRIPT})
    else()
        # program.rc.in names @program@, @description@, @icon@ and @manifest@.
        set(program ${target})
        set(description ${arg_DESCRIPTION})
        set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
        configure_file(${resources}/program.rc.in ${script} @ONLY)
    endif()
    target_sources(${target} PRIVATE ${script})
    # windres reports no dependencies: a changed icon or manifest rebuilds the resources only so.
    set_source_files_properties(${script} PROPERTIES OBJECT_DEPENDS "${icon};${manifest}")
    install(TARGETS ${target} RUNTIME_DEPENDENCY_SET quorvane_dlls RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()
