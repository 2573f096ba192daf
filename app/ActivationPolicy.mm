#include "app/ActivationPolicy.h"

#import <AppKit/AppKit.h>

namespace trovik::ActivationPolicy
{

void becomeAccessory()
{
    [[NSApplication sharedApplication] setActivationPolicy:NSApplicationActivationPolicyAccessory];
}

void becomeRegularAndActivate()
{
    NSApplication* application = [NSApplication sharedApplication];
    [application setActivationPolicy:NSApplicationActivationPolicyRegular];
    [application activateIgnoringOtherApps:YES];
}

} // namespace trovik::ActivationPolicy
