// A shared library without the exports of an in-process server.
extern "C" __attribute__((visibility("default"))) int comtest_plain_answer() {
    return 42;
}
