#include "params/wizardpara.h"

#include <cstdlib>
#include <cstring>
#include <new>

WizardPara* gpWPara = nullptr;
WizardPara* gpWParaBak = nullptr;
QString gaName[18];

WizardPara::WizardPara()
{
    clearGaps();
}

WizardPara::WizardPara(const WizardPara& other)
    : WizardPara()
{
    *this = other;
}

void* WizardPara::operator new(std::size_t size)
{
    void* p = std::calloc(1, size);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void WizardPara::operator delete(void* p) noexcept
{
    std::free(p);
}

// Zeroes the alignment gaps in front of the 8-byte members and at the end of the object, so
// that two sets holding the same values compare equal as raw memory wherever they live.
void WizardPara::clearGaps()
{
    char* base = reinterpret_cast<char*>(this);
    auto clear = [base](std::size_t from, std::size_t to) {
        if (to > from)
            std::memset(base + from, 0, to - from);
    };
#define MM_WP_END(m) (offsetof(WizardPara, m) + sizeof(WizardPara::m))
    clear(MM_WP_END(password), offsetof(WizardPara, nocheckPassword));
    clear(MM_WP_END(nocheckPassword), offsetof(WizardPara, alarmPassword));
    clear(MM_WP_END(alarmPassword), offsetof(WizardPara, days));
    clear(MM_WP_END(vMirror), offsetof(WizardPara, groupName));
    clear(MM_WP_END(groupName), offsetof(WizardPara, paraGroupDir));
    clear(MM_WP_END(paraGroupDir), offsetof(WizardPara, groupIndex));
    clear(MM_WP_END(spare7), offsetof(WizardPara, configJson));
    clear(MM_WP_END(configJson), offsetof(WizardPara, cpuVendor));
    clear(MM_WP_END(cpuGenerationNum), sizeof(WizardPara));
#undef MM_WP_END
}
