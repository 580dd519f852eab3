// The backend's base URL, without a trailing "/": every backend request, the login page
// and the speech connection append a path to it.
export const BACKEND_URL: string = __BACKEND_URL__;
