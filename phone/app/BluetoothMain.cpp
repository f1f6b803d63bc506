// The Bluetooth phone's one application object.
#include "BluetoothApp.h"

CBluetoothApp theApp;
