#include "uisync.h"
