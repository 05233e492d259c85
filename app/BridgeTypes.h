#pragma once

// The nineteen bridge types of the page, registered with QML under a module named after each
// type, version 1.0.
void registerBridgeTypes();
