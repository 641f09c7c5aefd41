// Client library of the metered backend. Nothing is exported yet: the backend
// client work brings createClient, ProxyError and InsufficientBalanceError.
export {};
