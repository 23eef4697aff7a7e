#pragma once

#include <string>
#include <unordered_map>

namespace pluginLib
{
	struct Description;

	// A named group of parameters. It points into the descriptions that own the parameters and is
	// valid as long as they live.
	class ParameterRegion
	{
	public:
		using ParametersByName = std::unordered_map<std::string, const Description*>;

		ParameterRegion(std::string _id, std::string _name, ParametersByName&& _params)
			: m_id(std::move(_id)), m_name(std::move(_name)), m_params(std::move(_params))
		{
		}

		const std::string& getId() const { return m_id; }
		const std::string& getName() const { return m_name; }
		const ParametersByName& getParams() const { return m_params; }
		bool containsParameter(const std::string& _name) const { return m_params.find(_name) != m_params.end(); }

	private:
		std::string m_id;
		std::string m_name;
		ParametersByName m_params;
	};
}
