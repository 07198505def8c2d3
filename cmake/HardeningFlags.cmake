# Every build, the Debian packages' included, takes Debian's hardening flags from
# dpkg-buildflags: the stack protector, _FORTIFY_SOURCE, -Werror=format-security, RELRO and
# BIND_NOW (PIE is the compiler's default here). Optimisation and debug flags stay the build
# type's; the file prefix map is left out so that messages and debuggers keep real paths.
find_program(DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)

function(kx70_dpkg_buildflags kind out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                          ${DPKG_BUILDFLAGS} --get ${kind}
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^(-g.*|-O.*|-ffile-prefix-map=.*)$")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

kx70_dpkg_buildflags(CPPFLAGS hardening_cppflags)
kx70_dpkg_buildflags(CXXFLAGS hardening_cxxflags)
kx70_dpkg_buildflags(LDFLAGS hardening_ldflags)

# _FORTIFY_SOURCE needs optimisation (without it glibc warns), and under the sanitizers its
# checked copies of memcpy and the like would hide calls from AddressSanitizer.
set(fortify ${hardening_cppflags})
list(FILTER fortify INCLUDE REGEX "^-D_FORTIFY_SOURCE=")
list(FILTER hardening_cppflags EXCLUDE REGEX "^-D_FORTIFY_SOURCE=")
if(NOT KX70_SANITIZE)
  add_compile_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:${fortify}>")
endif()

# dpkg 1.21 does not yet name stack-clash protection or control-flow protection; Debian's
# later dpkg and hardening-check ask for both. (Debian 12's glibc start files carry no CET
# note, so the linker leaves it off the programs even though our code has it.)
include(CheckCXXCompilerFlag)
foreach(flag -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "KX70_HAS${flag}" result)
  check_cxx_compiler_flag(${flag} ${result})
  if(${result})
    list(APPEND hardening_cxxflags ${flag})
  endif()
endforeach()

add_compile_options(${hardening_cppflags} ${hardening_cxxflags})
add_link_options(${hardening_ldflags})
