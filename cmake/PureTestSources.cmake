# kx70_pure_test_sources(AREA OUT): the test sources of tests/AREA for this target. Tests
# written for the x87 long double only build where long double is that format.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_INCLUDES ${CMAKE_CURRENT_LIST_DIR}/..)
check_cxx_source_compiles("#include \"core/ExtendedNumber.h\"
  static_assert(KX70_LONG_DOUBLE_IS_EXTENDED); int main() {}" KX70_LONG_DOUBLE_IS_EXTENDED)
unset(CMAKE_REQUIRED_INCLUDES)

function(kx70_pure_test_sources area out)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tests/${area}/*.cpp)
  if(NOT KX70_LONG_DOUBLE_IS_EXTENDED)
    list(FILTER sources EXCLUDE REGEX "/NumberConversionTest\\.cpp$")
  endif()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()
