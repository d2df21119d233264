// A shared object that is no program file: it exports no member directory.
extern "C" __attribute__((visibility("default"))) int txdesk_unrelated_function() { return 42; }
