#include "rankrequest.h"
