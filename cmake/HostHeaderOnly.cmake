# Cross builds take the header-only libraries (CLI11, nlohmann-json) from the build host's
# Debian packages. Their CMake packages would put all of /usr/include on the cross
# compiler's path, glibc's headers included; a directory holding only these two does not.
set(_host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${_host_headers})
foreach(_dir CLI nlohmann)
    if(NOT EXISTS /usr/include/${_dir})
        message(FATAL_ERROR "/usr/include/${_dir} is missing: run scripts/install-deps.sh base")
    endif()
    file(CREATE_LINK /usr/include/${_dir} ${_host_headers}/${_dir} SYMBOLIC)
endforeach()

add_library(CLI11::CLI11 INTERFACE IMPORTED)
set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_host_headers})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${_host_headers})
