#pragma once
// The card poll as a job, for front ends that look at the card once (the
// command line's info) rather than keep a link open and poll every two seconds.
#include "app/Jobs.h"
#include "card/CardPoll.h"

namespace pendra {

// Opens the port, starts the writer and polls the card once. The job is done
// (ok) whenever the poll ran: no card and no game are answers, not failures.
// The listing is left empty when the port could not be opened.
JobResult CardPollJob(const JobSetup& setup, UserIo& ui, CardListing& listing);

}  // namespace pendra
