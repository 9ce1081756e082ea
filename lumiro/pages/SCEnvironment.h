// The running program's environment: whether it runs in a sandbox container.
#pragma once

class SCEnvironment {
 public:
  // True when the user's Application Support folder lies inside a container
  // (its path holds "/Library/Containers/").
  static bool isSandboxed();
};
