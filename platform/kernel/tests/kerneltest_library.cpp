// A library for the LoadLibrary tests: two exports and some state of its own.
extern "C" {

__attribute__((visibility("default"))) int kerneltest_add(int a, int b) {
    return a + b;
}

static int g_calls = 0;
__attribute__((visibility("default"))) int kerneltest_count() {
    return ++g_calls;
}
}
