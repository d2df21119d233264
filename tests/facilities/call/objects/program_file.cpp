// A program file for the call facility's tests: one program, TEST_PROGRAM_NAME,
// that counts its calls like COUNTA (count in byte 0, 'P' in byte 1).
#include "counter.h"

#ifndef TEST_PROGRAM_NAME
#error "TEST_PROGRAM_NAME is the name the file's directory gives its program"
#endif

namespace {

const txdesk::facilities::LibraryMember members[] = {{TEST_PROGRAM_NAME, call_test_objects::make_counter<'P'>}};

}  // namespace

TXDESK_LIBRARY_DIRECTORY(members)
