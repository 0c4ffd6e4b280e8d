# One interface target carries the language level, warnings and Qt defines for every target.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

# ON: AddressSanitizer and UndefinedBehaviorSanitizer; thread: ThreadSanitizer (a build of its own).
set(VANTREL_SANITIZE OFF CACHE STRING "Sanitizers: OFF, ON (address and undefined behaviour) or thread")
set_property(CACHE VANTREL_SANITIZE PROPERTY STRINGS OFF ON thread)
# Off by default: a packager's compiler may warn where ours does not. Developer and CI builds turn it on.
option(VANTREL_WERROR "Treat warnings as errors" OFF)

add_library(vantrel_options INTERFACE)
target_compile_features(vantrel_options INTERFACE cxx_std_20)
target_compile_options(vantrel_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
  -Wcast-align -Wformat=2 -Wimplicit-fallthrough
  $<$<BOOL:${VANTREL_WERROR}>:-Werror>)
target_compile_definitions(vantrel_options INTERFACE
  QT_NO_CAST_TO_ASCII
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_FOREACH
  QT_DISABLE_DEPRECATED_UP_TO=0x060400)

if(VANTREL_SANITIZE STREQUAL "thread")
  target_compile_options(vantrel_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(vantrel_options INTERFACE -fsanitize=thread)
elseif(VANTREL_SANITIZE)
  target_compile_options(vantrel_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(vantrel_options INTERFACE -fsanitize=address,undefined)
endif()

function(vantrel_check_endpoints)
  if(NOT VANTREL_GIST_HOST MATCHES "^https://[^/]+$")
    message(FATAL_ERROR "VANTREL_GIST_HOST must be https://host[:port] without a path")
  endif()
  foreach(id VANTREL_GIST_ID VANTREL_IP_GIST_ID)
    if(NOT ${id} MATCHES "^[0-9a-f]+$")
      message(FATAL_ERROR "${id} must be lowercase hexadecimal")
    endif()
    string(LENGTH "${${id}}" len)
    if(NOT len EQUAL 32)
      message(FATAL_ERROR "${id} must be 32 hexadecimal digits")
    endif()
  endforeach()
  if(VANTREL_GIST_ID STREQUAL VANTREL_IP_GIST_ID)
    message(FATAL_ERROR "VANTREL_GIST_ID and VANTREL_IP_GIST_ID must differ")
  endif()
  if(NOT VANTREL_GIST_ACCOUNT MATCHES "^[A-Za-z0-9_.-]+$")
    message(FATAL_ERROR "VANTREL_GIST_ACCOUNT must be one path segment")
  endif()
endfunction()
