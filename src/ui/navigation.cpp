/*
 * Decides whether a tab press may switch pages. A busy state of 1 refuses every title. Disabled
 * navigation refuses all titles except upgrade and internal, and refuses those too when no
 * resources instance exists. Each refusal emits s_navigator_disabled.
 */
#include "ui/navigation.h"

#include "config/qappmodel.h"
#include "ui/qresources.h"

bool NavigationGate::allowSwitch(const QString& title)
{
    if (qAppModel::instance().toolsBusyState() == 1) {
        emit s_navigator_disabled();
        return false;
    }
    if (!navigationEnabled.load()) {
        const qResources* resources = qResources::instance();
        const bool alwaysOpen =
            resources && (title == resources->titleUpgrade() || title == resources->titleInternal());
        if (!alwaysOpen) {
            emit s_navigator_disabled();
            return false;
        }
    }
    return true;
}
