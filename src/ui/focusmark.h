#pragma once
// The keyboard focus mark and the accessible face of the themed controls:
// they draw their own pictures, so the style gives them neither a focus
// frame nor a name a screen reader can read.

#include <QString>

class QPainter;
class QRect;
class QWidget;

/// True while `widget` has the focus and the user last moved the focus with
/// the keyboard: a click gives focus too, and a mark after every click would
/// only clutter the pictures.
bool showsFocusMark(const QWidget* widget);
/// Draws the mark just inside `rect`, in the chrome's accent colour.
void drawFocusMark(QPainter& painter, const QRect& rect);
/// Marks `widget`'s window as driven by the keyboard, for a focus move the
/// program makes on a key (Qt itself does so only for Tab and Backtab).
void noteKeyboardFocus(QWidget* widget);

/// Gives flat push buttons (links, the Info tab's buttons, icon buttons) the
/// focus mark the application's style leaves out for them, in every window
/// made after it; installed once, on the application.
void installFocusMarkStyle();

/// Tells a screen reader about `text` shown on `source` (a status line): its
/// accessible name becomes the plain text and an alert goes out, so the
/// result is read even though the focus stays where it was.
void announce(QWidget* source, const QString& text);

class QAccessibleEvent;
using AnnouncementDispatch = void (*)(QAccessibleEvent* event);
/// Where announce() sends its alert: QAccessible::updateAccessibility, which
/// drops it unless a screen reader has switched accessibility on. Tests put
/// a recorder here, since no platform they run on switches it on. Returns
/// the one replaced; null restores the default.
AnnouncementDispatch setAnnouncementDispatch(AnnouncementDispatch dispatch);
