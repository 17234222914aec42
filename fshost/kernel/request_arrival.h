// When the kernel request that a thread serves arrived. The add-on asks for
// it (request_arrival_time) so that all it does for one request, however
// many exchanges with the server that takes, keeps one deadline.
#ifndef TAMSEL_FSHOST_REQUEST_ARRIVAL_H
#define TAMSEL_FSHOST_REQUEST_ARRIVAL_H

#include <SupportDefs.h>

namespace fshost {

// Notes the arrival of a request on the calling thread for its lifetime.
// A request served inside another one keeps the outer one's arrival.
class TRequestArrival {
public:
	TRequestArrival();
	~TRequestArrival();

	TRequestArrival(const TRequestArrival&) = delete;
	TRequestArrival& operator=(const TRequestArrival&) = delete;

private:
	bool fOuter;
};

}  // namespace fshost

#endif
