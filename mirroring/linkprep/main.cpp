// The host's entry: the program proper is WinMain.
#include "LinkPrep.h"

int main() {
    return WinMain(nullptr, nullptr, nullptr, 0);
}
