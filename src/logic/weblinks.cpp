#include "weblinks.h"
