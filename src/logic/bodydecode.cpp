#include "bodydecode.h"
