#include "rankcut.h"
