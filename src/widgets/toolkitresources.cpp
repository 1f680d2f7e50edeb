#include "widgets/toolkitresources.h"

#include <QtGlobal>
#include <mutex>

// Outside any namespace, as the resource initialiser is declared globally.
static void registerToolkitResources()
{
    Q_INIT_RESOURCE(toolkit);
}

void initToolkitResources()
{
    static std::once_flag once;
    std::call_once(once, registerToolkitResources);
}
