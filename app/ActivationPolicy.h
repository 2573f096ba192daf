#pragma once

namespace trovik::ActivationPolicy
{
// macOS only: whether the application shows a Dock icon and a menu bar.

/** No Dock icon and no menu bar: the background run. */
void becomeAccessory();

/** Dock icon and menu bar, and the application ahead of the others: a window opens after a background start. */
void becomeRegularAndActivate();
} // namespace trovik::ActivationPolicy
