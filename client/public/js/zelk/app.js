// zelk/app, a module of the metered backend's page framework. Named in the
// import map so the framework's module names resolve to local files; nothing is
// exported until the backend work needs it.
export {};
