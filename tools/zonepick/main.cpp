// zonepick: the region selection window until its exit button.
#include "Zonepick.h"

int main() {
    return ZonepickMain();
}
