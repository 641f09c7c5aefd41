// Price confirmation before paid backend calls. Nothing is exported yet: the
// billing work brings confirmCapability and confirmTopUp.
export {};
