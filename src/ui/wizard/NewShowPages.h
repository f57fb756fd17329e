#pragma once

#include "ui/wizard/NewShowView.h"

#include <functional>

class QWidget;

namespace corvallet {

class WizardMediaProbe;

// What a page of the new-show wizard works with. A page keeps no state of
// its own: the wizard builds it from its state when the page's step comes on
// screen, the page edits that state in place and asks the wizard for what
// spans the steps (the probe, the test cue, the choices, its signals). The
// wizard outlives its pages, so a page's connections that must outlive a
// click are made to the wizard. Main thread.
struct NewShowPageContext {
    NewShowView& wizard;
    NewShowState& state;
    const NewShowView::Services& services;
    WizardMediaProbe* probe = nullptr;  // none: no level on the audio pages
    // The header and footer follow a change of the state.
    std::function<void()> refreshChrome;
};

// One builder per step; each returns its page, owned by the caller.
// NewShowShowPages.cpp
QWidget* newShowDetailsPage(const NewShowPageContext& ctx);
QWidget* newShowSchedulePage(const NewShowPageContext& ctx);
// NewShowCapturePages.cpp
QWidget* newShowCameraPage(const NewShowPageContext& ctx);
QWidget* newShowAudioPage(const NewShowPageContext& ctx);
// NewShowChoicePages.cpp
QWidget* newShowConsoleChoices(const NewShowPageContext& ctx);
QWidget* newShowMediaServerChoices(const NewShowPageContext& ctx);
QWidget* newShowTimecodeChoices(const NewShowPageContext& ctx);
// NewShowConsoleSetupPage.cpp, NewShowMediaSetupPage.cpp, NewShowTimecodeSetupPage.cpp
QWidget* newShowConsoleSetupPage(const NewShowPageContext& ctx);
QWidget* newShowMediaSetupPage(const NewShowPageContext& ctx);
QWidget* newShowTimecodeSetupPage(const NewShowPageContext& ctx);
// NewShowCloudPages.cpp
QWidget* newShowCloudPage(const NewShowPageContext& ctx);
QWidget* newShowReviewPage(const NewShowPageContext& ctx);

}  // namespace corvallet
