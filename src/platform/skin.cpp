#include "skin.h"
