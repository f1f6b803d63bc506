// tapprobe: the stylus-path window until it is closed.
#include "Ink.h"

int main() {
    return InkMain(nullptr);
}
