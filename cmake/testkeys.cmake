# Public key records of the module signature check, and the test keys.
#
# No private key lives in the source tree. At build time openssl makes one
# key pair per key slot in <build>/testkeys/ (kept across rebuilds):
#   first1024.pem  second1024.pem  resource1024.pem  algorithm1.pem (4096 bits)
# all with exponent 65537. From them come
#   <build>/testkeys/testkeys.records      their public key records
#   <build>/generated/velox_testkeys.h/.cpp public records and private
#                                           exponents, for tests only
#   <build>/generated/velox_keyrecords.cpp  the records built into the module
#
# The module's records come from VELOX_SIGNATURE_KEYS when it names a file,
# else from the test keys. The records file is text, one record per line:
#   <slot> <hex of the record>
# with slot first1024, second1024, resource1024 or algorithm1, and the record
# as the check reads it: 16-bit little-endian bit count, then modulus and
# exponent, big-endian, (bits + 7) / 8 bytes each. Lines starting with # are
# comments. Make it from public keys with
#   cmake -DVELOX_KEYS_ACTION=records -DOPENSSL=openssl -DOUT=keys.records
#         -DFIRST=a.pem -DSECOND=b.pem -DRESOURCE=c.pem -DALGORITHM1=d.pem
#         -DPUBIN=ON -P cmake/testkeys.cmake
#
# velox_sign_module() signs a built module with the signer tool; the private
# keys come from VELOX_SIGNING_KEY_DIR (the same file names), by default the
# test keys.

# ---------------------------------------------------------------------------
# Script mode: the build-time steps.
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.20)
  set(_slots first1024 second1024 resource1024 algorithm1)
  set(_bits_first1024 1024)
  set(_bits_second1024 1024)
  set(_bits_resource1024 1024)
  set(_bits_algorithm1 4096)

  # Hex of a field of `openssl rsa -text`, exactly `bytes` bytes long.
  function(_key_field text field bytes out)
    # The value is on the indented lines below the field's name.
    string(REGEX MATCH "\n${field}:[ ]*\n(([ ]+[0-9a-f:]+\n)+)" _m "${text}")
    if(NOT _m)
      message(FATAL_ERROR "no ${field} in the key")
    endif()
    string(REGEX REPLACE "[: \n]" "" _hex "${CMAKE_MATCH_1}")
    _fit_hex("${_hex}" ${bytes} _hex)
    set(${out} "${_hex}" PARENT_SCOPE)
  endfunction()

  # Left-pads (or strips leading zero bytes of) hex to `bytes` bytes.
  function(_fit_hex hex bytes out)
    math(EXPR _chars "${bytes} * 2")
    string(REGEX REPLACE "^(00)+" "" hex "${hex}")
    string(LENGTH "${hex}" _len)
    math(EXPR _odd "${_len} % 2")
    if(_odd)
      set(hex "0${hex}")
      math(EXPR _len "${_len} + 1")
    endif()
    if(_len GREATER _chars)
      message(FATAL_ERROR "value longer than ${bytes} bytes")
    endif()
    while(_len LESS _chars)
      set(hex "00${hex}")
      math(EXPR _len "${_len} + 2")
    endwhile()
    set(${out} "${hex}" PARENT_SCOPE)
  endfunction()

  function(_exponent_hex text bytes out)
    string(REGEX MATCH "(publicexponent|exponent): ([0-9]+)" _m "${text}")
    if(NOT _m)
      message(FATAL_ERROR "no public exponent in the key")
    endif()
    math(EXPR _e "${CMAKE_MATCH_2}" OUTPUT_FORMAT HEXADECIMAL)
    string(REGEX REPLACE "^0x" "" _e "${_e}")
    string(TOLOWER "${_e}" _e)
    _fit_hex("${_e}" ${bytes} _e)
    set(${out} "${_e}" PARENT_SCOPE)
  endfunction()

  function(_bitcount_hex bits out)
    math(EXPR _lo "${bits} % 256" OUTPUT_FORMAT HEXADECIMAL)
    math(EXPR _hi "${bits} / 256" OUTPUT_FORMAT HEXADECIMAL)
    string(REGEX REPLACE "^0x" "" _lo "${_lo}")
    string(REGEX REPLACE "^0x" "" _hi "${_hi}")
    _fit_hex("${_lo}" 1 _lo)
    _fit_hex("${_hi}" 1 _hi)
    set(${out} "${_lo}${_hi}" PARENT_SCOPE)
  endfunction()

  function(_key_text pem pubin out)
    set(_args rsa -in "${pem}" -noout -text)
    if(pubin)
      list(APPEND _args -pubin)
    endif()
    execute_process(COMMAND "${OPENSSL}" ${_args} OUTPUT_VARIABLE _text RESULT_VARIABLE _rc ERROR_VARIABLE _err)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "openssl could not read ${pem}: ${_err}")
    endif()
    string(TOLOWER "${_text}" _text)
    # Put a line break in front so that a field on the first line matches too.
    set(${out} "\n${_text}" PARENT_SCOPE)
  endfunction()

  # "0x12, 0x34, ..." with 16 bytes a line.
  function(_c_bytes hex out)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " _b "${hex}")
    string(REPEAT "0x[0-9a-f][0-9a-f], " 16 _line)  # CMake regexes have no {n}
    string(REGEX REPLACE "(${_line})" "\\1\n    " _b "${_b}")
    string(REPLACE " \n" "\n" _b "${_b}")
    string(REGEX REPLACE "[ \n]+$" "" _b "${_b}")
    set(${out} "    ${_b}" PARENT_SCOPE)
  endfunction()

  if(VELOX_KEYS_ACTION STREQUAL "generate")
    file(MAKE_DIRECTORY "${KEY_DIR}" "${GEN_DIR}")
    set(_records "# Public key records of the build's test keys (made by cmake/testkeys.cmake).\n")
    set(_h_decl "")
    set(_cpp "")
    set(_table "")
    foreach(_slot IN LISTS _slots)
      set(_pem "${KEY_DIR}/${_slot}.pem")
      set(_bits ${_bits_${_slot}})
      if(NOT EXISTS "${_pem}")
        execute_process(COMMAND "${OPENSSL}" genrsa -f4 -out "${_pem}.tmp" ${_bits}
                        RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_VARIABLE _err)
        if(NOT _rc EQUAL 0)
          message(FATAL_ERROR "openssl genrsa failed: ${_err}")
        endif()
        file(RENAME "${_pem}.tmp" "${_pem}")
      endif()
      math(EXPR _k "(${_bits} + 7) / 8")
      _key_text("${_pem}" OFF _text)
      _key_field("${_text}" modulus ${_k} _n)
      _key_field("${_text}" privateexponent ${_k} _d)
      math(EXPR _half "${_k} / 2")
      set(_crt "")
      foreach(_field prime1 prime2 exponent1 exponent2 coefficient)
        _key_field("${_text}" ${_field} ${_half} _v)
        _c_bytes("${_v}" _vb)
        string(APPEND _crt "const uint8_t k_${_field}_${_slot}[${_half}] = {\n${_vb}\n};\n")
      endforeach()
      _exponent_hex("${_text}" ${_k} _e)
      _bitcount_hex(${_bits} _bc)
      set(_record "${_bc}${_n}${_e}")
      string(APPEND _records "${_slot} ${_record}\n")
      _c_bytes("${_record}" _rb)
      _c_bytes("${_d}" _db)
      math(EXPR _rsize "2 + 2 * ${_k}")
      string(APPEND _cpp "const uint8_t kRecord_${_slot}[${_rsize}] = {\n${_rb}\n};\n")
      string(APPEND _cpp "const uint8_t kPrivate_${_slot}[${_k}] = {\n${_db}\n};\n${_crt}\n")
      string(APPEND _table "const VeloxTestKey kTestKey_${_slot} = {\"${_slot}\", kRecord_${_slot}, sizeof kRecord_${_slot},\n    kPrivate_${_slot}, sizeof kPrivate_${_slot}, \"${_pem}\",\n    {k_prime1_${_slot}, k_prime2_${_slot}, k_exponent1_${_slot}, k_exponent2_${_slot}, k_coefficient_${_slot}}};\n")
      string(APPEND _h_decl "extern const VeloxTestKey kTestKey_${_slot};\n")
    endforeach()
    file(WRITE "${KEY_DIR}/testkeys.records" "${_records}")
    file(WRITE "${GEN_DIR}/velox_testkeys.h"
"// Generated by cmake/testkeys.cmake: the build's test key pairs. Tests only;
// the private halves never go into a shipped module.
#pragma once

#include <cstddef>
#include <cstdint>

struct VeloxTestKey {
    const char* slot;
    const uint8_t* record;           // public key record as the check reads it
    size_t recordSize;
    const uint8_t* privateExponent;  // big-endian, as long as the modulus
    size_t modulusSize;
    const char* pemPath;             // the key pair on the build machine
    // p, q, d mod (p-1), d mod (q-1), q^-1 mod p; each modulusSize / 2 bytes.
    const uint8_t* crt[5];
};

${_h_decl}")
    file(WRITE "${GEN_DIR}/velox_testkeys.cpp"
"// Generated by cmake/testkeys.cmake.
#include \"velox_testkeys.h\"

namespace {

${_cpp}}  // namespace

${_table}")
    return()
  endif()

  if(VELOX_KEYS_ACTION STREQUAL "records")
    set(_records "# Public key records for the module signature check.\n")
    foreach(_slot IN LISTS _slots)
      string(TOUPPER "${_slot}" _var)
      string(REGEX REPLACE "1024$" "" _var "${_var}")
      if(NOT DEFINED ${_var})
        message(FATAL_ERROR "-D${_var}=<key file> is missing")
      endif()
      set(_bits ${_bits_${_slot}})
      math(EXPR _k "(${_bits} + 7) / 8")
      _key_text("${${_var}}" "${PUBIN}" _text)
      _key_field("${_text}" modulus ${_k} _n)
      _exponent_hex("${_text}" ${_k} _e)
      _bitcount_hex(${_bits} _bc)
      string(APPEND _records "${_slot} ${_bc}${_n}${_e}\n")
    endforeach()
    file(WRITE "${OUT}" "${_records}")
    return()
  endif()

  if(VELOX_KEYS_ACTION STREQUAL "source")
    file(STRINGS "${RECORDS}" _lines)
    foreach(_line IN LISTS _lines)
      string(STRIP "${_line}" _line)
      if(_line STREQUAL "" OR _line MATCHES "^#")
        continue()
      endif()
      if(NOT _line MATCHES "^([a-z0-9]+)[ \t]+([0-9a-fA-F]+)$")
        message(FATAL_ERROR "${RECORDS}: cannot read line: ${_line}")
      endif()
      set(_slot "${CMAKE_MATCH_1}")
      string(TOLOWER "${CMAKE_MATCH_2}" _hex)
      if(NOT _slot IN_LIST _slots)
        message(FATAL_ERROR "${RECORDS}: unknown key slot ${_slot}")
      endif()
      set(_bits ${_bits_${_slot}})
      _bitcount_hex(${_bits} _bc)
      math(EXPR _chars "4 + 4 * ((${_bits} + 7) / 8)")
      string(LENGTH "${_hex}" _len)
      string(SUBSTRING "${_hex}" 0 4 _head)
      if(NOT _len EQUAL _chars OR NOT _head STREQUAL _bc)
        message(FATAL_ERROR "${RECORDS}: ${_slot} is not a ${_bits}-bit key record")
      endif()
      set(_have_${_slot} "${_hex}")
    endforeach()
    set(_cpp "")
    foreach(_slot IN LISTS _slots)
      if(NOT DEFINED _have_${_slot})
        message(FATAL_ERROR "${RECORDS}: no record for ${_slot}")
      endif()
      _c_bytes("${_have_${_slot}}" _b)
      string(APPEND _cpp "const uint8_t k_${_slot}[] = {\n${_b}\n};\n")
    endforeach()
    file(WRITE "${OUT}.tmp"
"// Generated by cmake/testkeys.cmake from ${RECORDS}.
#include \"module/trust/sigverify.h\"

namespace modsig {
namespace {

${_cpp}
const AlgorithmKey kAlgorithms[] = {{1, {k_algorithm1, sizeof k_algorithm1}}};

const SignatureKeys kKeys = {
    {k_first1024, sizeof k_first1024},
    {k_second1024, sizeof k_second1024},
    {k_resource1024, sizeof k_resource1024},
    kAlgorithms,
    sizeof kAlgorithms / sizeof kAlgorithms[0],
};

}  // namespace

const SignatureKeys& BuiltInSignatureKeys() { return kKeys; }

}  // namespace modsig
")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${OUT}.tmp" "${OUT}")
    file(REMOVE "${OUT}.tmp")
    return()
  endif()

  message(FATAL_ERROR "VELOX_KEYS_ACTION must be generate, records or source")
endif()

# ---------------------------------------------------------------------------
# Include mode: the build rules.
include_guard(GLOBAL)

find_program(VELOX_OPENSSL openssl REQUIRED)
set(VELOX_SIGNATURE_KEYS "" CACHE FILEPATH
    "Key records built into the module's signature check (format: cmake/testkeys.cmake); empty: the build's test keys")
set(VELOX_TESTKEY_DIR ${CMAKE_BINARY_DIR}/testkeys)
set(VELOX_SIGNING_KEY_DIR "${VELOX_TESTKEY_DIR}" CACHE PATH
    "Private keys for velox_sign_module (first1024.pem, second1024.pem, resource1024.pem, algorithm1.pem)")
if(VELOX_SIGNATURE_KEYS AND VELOX_SIGNING_KEY_DIR STREQUAL VELOX_TESTKEY_DIR)
  message(WARNING "VELOX_SIGNATURE_KEYS names release key records, but velox_sign_module still signs with "
                  "the test keys: set VELOX_SIGNING_KEY_DIR, or those modules will not verify")
endif()
set(VELOX_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(VELOX_KEYRECORDS_SOURCE ${VELOX_GENERATED_DIR}/velox_keyrecords.cpp)
set(VELOX_TESTKEYS_SOURCE ${VELOX_GENERATED_DIR}/velox_testkeys.cpp)
set(_velox_keys_script ${CMAKE_CURRENT_LIST_FILE})

add_custom_command(
  OUTPUT ${VELOX_TESTKEY_DIR}/testkeys.records ${VELOX_TESTKEYS_SOURCE} ${VELOX_GENERATED_DIR}/velox_testkeys.h
  BYPRODUCTS ${VELOX_TESTKEY_DIR}/first1024.pem ${VELOX_TESTKEY_DIR}/second1024.pem
             ${VELOX_TESTKEY_DIR}/resource1024.pem ${VELOX_TESTKEY_DIR}/algorithm1.pem
  COMMAND ${CMAKE_COMMAND} -DVELOX_KEYS_ACTION=generate -DOPENSSL=${VELOX_OPENSSL}
          -DKEY_DIR=${VELOX_TESTKEY_DIR} -DGEN_DIR=${VELOX_GENERATED_DIR} -P ${_velox_keys_script}
  DEPENDS ${_velox_keys_script}
  COMMENT "Signature test keys"
  VERBATIM)

if(VELOX_SIGNATURE_KEYS)
  set(_velox_records ${VELOX_SIGNATURE_KEYS})
else()
  set(_velox_records ${VELOX_TESTKEY_DIR}/testkeys.records)
endif()
add_custom_command(
  OUTPUT ${VELOX_KEYRECORDS_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DVELOX_KEYS_ACTION=source -DRECORDS=${_velox_records} -DOUT=${VELOX_KEYRECORDS_SOURCE}
          -P ${_velox_keys_script}
  DEPENDS ${_velox_records} ${_velox_keys_script}
  COMMENT "Signature key records"
  VERBATIM)

add_custom_target(velox_keys DEPENDS ${VELOX_KEYRECORDS_SOURCE} ${VELOX_TESTKEYS_SOURCE})
if(TARGET velox_portable)
  add_dependencies(velox_portable velox_keys)
endif()

# Test-only library with the private halves of the test keys.
add_library(velox_testkeys STATIC ${VELOX_TESTKEYS_SOURCE})
target_include_directories(velox_testkeys PUBLIC ${VELOX_GENERATED_DIR})
add_dependencies(velox_testkeys velox_keys)

# The signer tool, as a path (and a target to depend on when this build makes
# it): the native build's own, the native build tree's for the cross build, or
# else one built for the host on the side.
if(NOT VELOX_WINDOWS)
  set(VELOX_SIGNER $<TARGET_FILE:velox_signer>)
  set(VELOX_SIGNER_TARGET velox_signer)
elseif(VELOX_NATIVE_BUILD_DIR)
  set(VELOX_SIGNER ${VELOX_NATIVE_BUILD_DIR}/bin/velox_signer)
  set(VELOX_SIGNER_TARGET "")
else()
  include(ExternalProject)
  set(VELOX_SIGNER ${CMAKE_BINARY_DIR}/host-signer/velox_signer)
  ExternalProject_Add(velox_signer_host
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/tools/signer
    BINARY_DIR ${CMAKE_BINARY_DIR}/host-signer
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${VELOX_SIGNER}
    BUILD_ALWAYS ON)
  set(VELOX_SIGNER_TARGET velox_signer_host)
endif()

# velox_sign_module(<target> ROUTE embedded|cert|resource [KIND 0|1|2]
#                   [OUTPUT <file>] [ARGS <signer options>...])
# Signs the target's file after each link, in place unless OUTPUT is given.
# Route cert signs with block kind KIND + 1 (signature kind KIND, default 1);
# route resource needs an RT_RCDATA resource 709 of 128 bytes in the module.
function(velox_sign_module target)
  cmake_parse_arguments(S "" "ROUTE;KIND;OUTPUT" "ARGS" ${ARGN})
  if(NOT S_KIND)
    set(S_KIND 1)
  endif()
  if(S_ROUTE STREQUAL "embedded")
    set(_route --embedded)
    set(_key algorithm1)
  elseif(S_ROUTE STREQUAL "cert")
    set(_route --cert ${S_KIND})
    if(S_KIND EQUAL 0)
      set(_key second1024)
    else()
      set(_key first1024)
    endif()
  elseif(S_ROUTE STREQUAL "resource")
    set(_route --resource)
    set(_key resource1024)
  else()
    message(FATAL_ERROR "velox_sign_module: ROUTE must be embedded, cert or resource")
  endif()
  set(_out $<TARGET_FILE:${target}>)
  if(S_OUTPUT)
    set(_out ${S_OUTPUT})
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${VELOX_SIGNER} sign ${_route} --key ${VELOX_SIGNING_KEY_DIR}/${_key}.pem --openssl ${VELOX_OPENSSL}
            ${S_ARGS} $<TARGET_FILE:${target}> ${_out}
    VERBATIM)
  add_dependencies(${target} velox_keys)
  if(VELOX_SIGNER_TARGET)
    add_dependencies(${target} ${VELOX_SIGNER_TARGET})
  endif()
endfunction()
