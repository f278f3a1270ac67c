#include "errortext.h"
