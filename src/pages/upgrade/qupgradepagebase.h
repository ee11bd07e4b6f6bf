#pragma once
// The "Upgrade" tab container; the upgrade page joins in its own part.

#include "pages/qpagetemplate.h"

class qUpgradePageBase : public qPageTemplate {
    Q_OBJECT
public:
    static constexpr int kKind = 25;

    explicit qUpgradePageBase(QWidget* parent = nullptr, int helpWidth = 0, int helpOnRight = 0, int kind = kKind);

    /// The first sub-page is shown anew on every entry.
    void enterPage() override;
    void leavePage() override;
    void loadPage() override;
    void clearPage() override {}
};
