#pragma once
// The "Internal" tab container of debug mode; the internal upgrade page
// joins in its own part.

#include "pages/qpagetemplate.h"

class qInternalPageBase : public qPageTemplate {
    Q_OBJECT
public:
    static constexpr int kKind = 27;

    explicit qInternalPageBase(QWidget* parent = nullptr, int helpWidth = 0, int helpOnRight = 0, int kind = kKind);

    /// Entering shows the sub-page chosen last (the first one the first time).
    void enterPage() override;
    void leavePage() override;
    void loadPage() override;
    void clearPage() override;
};
