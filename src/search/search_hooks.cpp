#include "search/search_hooks.h"

namespace tavon {

SearchHooks searchHooks;

}  // namespace tavon
